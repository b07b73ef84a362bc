// Module initialisation: the version, the exception classes, then every function and class in
// the one fixed registration order below. Class families register themselves with the host
// registry; this file decides only the order, and refuses to import when the order and the
// registry disagree.
#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/python/expression/classes.hpp"
#include "korvex/python/host/type.hpp"
#include "korvex/python/pickle/pickle.hpp"

namespace korvex::py {
namespace {

constexpr std::string_view kFunctionOrder[] = {
    "is_linear",
    "is_quadratic",
    "is_higher_order",
    "is_dynamic_degree",
    "extract_nodes",
    "extract_variables",
    "is_same",
    "abs",
    "ceil",
    "floor",
    "log2",
    "log10",
    "ln",
    "min",
    "max",
    "sum",
    "prod",
    "to_protobuf",
    "from_protobuf",
    "replace",
    "concatenate",
};

constexpr std::string_view kClassOrder[] = {
    "DataType",
    "NumberLit",
    "Placeholder",
    "Range",
    "Element",
    "Subscript",
    "ArrayLength",
    "DummyIndexedVar",
    "BinaryVar",
    "IntegerVar",
    "ContinuousVar",
    "SemiIntegerVar",
    "SemiContinuousVar",
    "AbsOp",
    "CeilOp",
    "FloorOp",
    "Log2Op",
    "Log10Op",
    "LnOp",
    "AddOp",
    "MulOp",
    "ModOp",
    "MinOp",
    "MaxOp",
    "PowOp",
    "SumOp",
    "ProdOp",
    "AndOp",
    "OrOp",
    "XorOp",
    "EqualOp",
    "NotEqualOp",
    "LessThanOp",
    "LessThanEqualOp",
    "GreaterThanOp",
    "GreaterThanEqualOp",
    "Problem",
    "ProblemSense",
    "Constraint",
    "ConstraintSense",
    "CustomPenaltyTerm",
    "Evaluation",
    "Record",
    "SolvingTime",
    "SystemTime",
    "MeasuringTime",
    "SampleSet",
};

// The expression and condition classes are known here at compile time (their one list is
// expression/classes.hpp), so leaving one out of the class order fails the build, not only the
// import.
constexpr bool in_class_order(std::string_view name) {
  for (std::string_view listed : kClassOrder) {
    if (listed == name) return true;
  }
  return false;
}

constexpr bool every_expression_class_in_order() {
  for (size_t k = 0; k < kExprClassCount; ++k) {
    if (!in_class_order(class_name(static_cast<ExprClass>(k)))) return false;
  }
  for (size_t k = 0; k < kCondClassCount; ++k) {
    if (!in_class_order(class_name(static_cast<CondClass>(k)))) return false;
  }
  return true;
}
static_assert(every_expression_class_in_order(),
              "an expression or condition class is missing from kClassOrder");

// The first disagreement between an order and what the families registered under `what`
// ("function" or "class"), as an ImportError naming it: a name the order lists twice or that
// nothing registers, a name registered twice, or a registration that the order lacks. A family
// whose registration is lost, or a new class left out of the order, then fails the import instead
// of vanishing from the module.
Result<void> check_names(std::span<const std::string_view> order,
                         const std::vector<std::string_view>& registered, const char* what) {
  for (size_t k = 0; k < order.size(); ++k) {
    std::string_view name = order[k];
    for (size_t earlier = 0; earlier < k; ++earlier) {
      if (order[earlier] == name) {
        return make_error(ErrorKind::Import, std::string("korvex: the registration order names "
                                                         "the ") +
                                                 what + " '" + std::string(name) + "' twice");
      }
    }
    size_t count = 0;
    for (std::string_view r : registered) count += r == name ? 1 : 0;
    if (count == 0) {
      return make_error(ErrorKind::Import,
                        std::string("korvex: the registration order names the ") + what + " '" +
                            std::string(name) + "', which no family registers");
    }
    if (count > 1) {
      return make_error(ErrorKind::Import, std::string("korvex: the ") + what + " '" +
                                               std::string(name) + "' is registered " +
                                               std::to_string(count) + " times");
    }
  }
  for (std::string_view r : registered) {
    bool listed = false;
    for (std::string_view name : order) listed = listed || name == r;
    if (!listed) {
      return make_error(ErrorKind::Import, std::string("korvex: the ") + what + " '" +
                                               std::string(r) +
                                               "' is registered but missing from the "
                                               "registration order");
    }
  }
  return {};
}

std::vector<std::string_view> registered_function_names() {
  std::vector<std::string_view> names;
  for (const PyMethodDef& def : registered_functions()) names.emplace_back(def.ml_name);
  return names;
}

std::vector<std::string_view> registered_class_names() {
  std::vector<std::string_view> names;
  for (const auto& entry : registered_classes()) names.emplace_back(entry.first);
  return names;
}

Result<void> check_registration(std::span<const std::string_view> functions,
                                std::span<const std::string_view> classes) {
  KX_TRY(check_names(functions, registered_function_names(), "function"));
  return check_names(classes, registered_class_names(), "class");
}

// _check_registration(functions, classes): the import-time check run against the given orders
// instead of the fixed ones, so that a test can show what a missing or an extra name does.
Result<std::vector<std::string>> name_list(PyObject* object) {
  Ref items = Ref::steal(PySequence_Tuple(object));
  if (!items) return python_error();
  std::vector<std::string> names;
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(items.get()); ++k) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(items.get(), k), &size);
    if (text == nullptr) return python_error();
    names.emplace_back(text, static_cast<size_t>(size));
  }
  return names;
}

Result<Ref> check_registration_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(functions, name_list(args["functions"]));
  KX_TRY_ASSIGN(classes, name_list(args["classes"]));
  std::vector<std::string_view> function_order(functions.begin(), functions.end());
  std::vector<std::string_view> class_order(classes.begin(), classes.end());
  KX_TRY(check_registration(function_order, class_order));
  return Ref::borrow(Py_None);
}

const Callable kCheckRegistration{
    Signature("_check_registration(functions, classes)", "_check_registration()",
              "Runs the import-time check of the registration order against the given function "
              "and class orders (sequences of str) and raises the ImportError the import would "
              "raise; for tests."),
    check_registration_body};

std::atomic<bool> initialised{false};

// m_size 0 (not -1): the interpreter then calls the initialisation entry again on a second
// import instead of copying a cached module, so the once-only rule can refuse it.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "korvex", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Sets module.name = value and appends name to __all__.
bool add(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  if (value == nullptr) return false;
  Ref key = Ref::steal(PyUnicode_InternFromString(name));
  if (!key) return false;
  if (PyObject_SetAttr(module, key.get(), value) < 0) return false;
  return PyList_Append(all, key.get()) == 0;
}

bool add_exception(PyObject* module, PyObject* all, const char* qualified, PyObject** slot) {
  PyObject* type = PyErr_NewException(qualified, PyExc_Exception, nullptr);
  if (type == nullptr) return false;
  *slot = type;  // kept for the life of the process
  return add(module, all, std::strchr(qualified, '.') + 1, type);
}

PyObject* initialise() {
  bool expected = false;
  if (!initialised.compare_exchange_strong(expected, true)) {
    PyErr_SetString(PyExc_ImportError,
                    "korvex may be initialised only once per interpreter process");
    return nullptr;
  }
  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  Ref all = Ref::steal(PyObject_GetAttrString(module.get(), "__all__"));
  if (!all) {
    if (!clear_if_ordinary()) return nullptr;
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) return nullptr;
  }
  Ref version = Ref::steal(PyUnicode_FromString("1.0.0-rc5"));
  if (!add(module.get(), all.get(), "__version__", version.get())) return nullptr;
  ExceptionClasses& exceptions = exception_classes();
  if (!add_exception(module.get(), all.get(), "korvex.ModelingError", &exceptions.modeling) ||
      !add_exception(module.get(), all.get(), "korvex.ProtobufSerializationError",
                     &exceptions.protobuf_serialization) ||
      !add_exception(module.get(), all.get(), "korvex.ProtobufDeserializationError",
                     &exceptions.protobuf_deserialization)) {
    return nullptr;
  }
  if (auto checked = check_registration(kFunctionOrder, kClassOrder); !checked) {
    raise(checked.error());
    return nullptr;
  }
  Ref module_name = Ref::steal(PyUnicode_FromString("korvex"));
  if (!module_name) return nullptr;
  // Each name of the order has exactly one registration now.
  for (std::string_view name : kFunctionOrder) {
    for (const PyMethodDef& def : registered_functions()) {
      if (name != def.ml_name) continue;
      Ref function =
          Ref::steal(PyCFunction_NewEx(const_cast<PyMethodDef*>(&def), nullptr, module_name.get()));
      if (!add(module.get(), all.get(), def.ml_name, function.get())) return nullptr;
    }
  }
  for (std::string_view name : kClassOrder) {
    for (const auto& [class_name, type] : registered_classes()) {
      if (name != class_name) continue;
      if (!add(module.get(), all.get(), class_name, reinterpret_cast<PyObject*>(type()))) {
        return nullptr;
      }
    }
  }
  static PyMethodDef check_def = method_def<kCheckRegistration>();
  Ref check = Ref::steal(PyCFunction_NewEx(&check_def, nullptr, module_name.get()));
  if (!check || PyObject_SetAttrString(module.get(), "_check_registration", check.get()) < 0) {
    return nullptr;
  }
  if (!install_pickling(module.get())) return nullptr;
  return module.release();
}

}  // namespace
}  // namespace korvex::py

PyMODINIT_FUNC PyInit_korvex() {
  try {
    return korvex::py::initialise();
  } catch (...) {
    korvex::py::raise_cpp_exception();
    return nullptr;
  }
}
