// A pickle of a modelling value is the interchange message in its private form (each node's LaTeX
// text and description kept, terms exactly as held), behind a format version that a later
// release can refuse or upgrade; a sample-set value pickles as its dict form. Both reconstruct
// through korvex._unpickle(version, kind, payload).
#include "korvex/python/pickle/pickle.hpp"

#include <cstring>
#include <iterator>
#include <string_view>

#include "korvex/core/expression/operand.hpp"
#include "korvex/core/protobuf/deserialize.hpp"
#include "korvex/core/protobuf/serialize.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/host/enum.hpp"
#include "korvex/python/host/type.hpp"
#include "korvex/python/model/model.hpp"

namespace korvex::py {
namespace {

// The format of every pickle this release writes; raised when the format changes.
constexpr long kPickleVersion = 1;
// Shared by every model family as the kind argument. unpickle_body tests it before the sample-set
// names, so it must differ from each entry of kSampleSetClasses.
constexpr const char* kModelKind = "model";

// Chooses, at compile time, the branch that reduce_body and copy_body take. install<F> gives each
// class of a family the same three methods.
enum class Family { Expression, Condition, Constraint, Penalty, Problem, Range, Enum, SampleSet };

// korvex._unpickle and the sample-set classes, held for the life of the process (as every type
// object is), whatever later happens to the module's attributes.
struct Installed {
  // Set once by install_pickling, which releases its Ref so the process keeps it. Until then it is
  // null, and reconstructor_call would put a null callable into a reduce tuple.
  PyObject* unpickle = nullptr;
  // Slot k holds the class named kSampleSetClasses[k]. A null slot makes unpickle_body refuse that
  // kind.
  PyObject* sample_set_types[6] = {};
};
Installed& installed() {
  static Installed state;
  return state;
}

// The sample-set classes, reconstructed by their from_dict.
constexpr const char* kSampleSetClasses[] = {"Record",     "Evaluation",    "SolvingTime",
                                             "SystemTime", "MeasuringTime", "SampleSet"};

// Only the five model families have a message. reduce_body never calls this for Range, Enum or
// SampleSet, so the error is reached only through a wrong Family argument.
Result<pb::Header> private_message(PyObject* self, Family family) {
  switch (family) {
    case Family::Expression:
      return expression_message(*expr_of(self));
    case Family::Condition:
      return condition_message(*cond_of(self));
    case Family::Constraint:
      return constraint_message(*value_of<ConstraintPtr>(self));
    case Family::Penalty:
      return penalty_message(*value_of<PenaltyPtr>(self));
    case Family::Problem:
      return problem_message(value_of<Problem>(self));
    case Family::Range:
    case Family::Enum:
    case Family::SampleSet:
      break;
  }
  return make_error(ErrorKind::Value, "no private message for this object");
}

// Builds the two-item reduce value (callable, args). For a Record this is (_unpickle, (1,
// "Record", {...})). Unpickling then calls _unpickle(1, "Record", {...}).
Result<Ref> reconstructor_call(PyObject* kind, PyObject* payload) {
  Ref out =
      Ref::steal(Py_BuildValue("O(lOO)", installed().unpickle, kPickleVersion, kind, payload));
  if (!out) return python_error();
  return out;
}

// The reduce value (getattr, (object, name)) makes unpickling evaluate getattr(object, name).
// Pickle stores object itself by its own __reduce__. The builtins dict returns a borrowed
// reference, so nothing is released here.
Result<Ref> getattr_call(PyObject* object, const char* name) {
  PyObject* getattr = PyDict_GetItemString(PyEval_GetBuiltins(), "getattr");
  if (getattr == nullptr) return set_error(PyExc_RuntimeError, "builtins.getattr is missing");
  Ref out = Ref::steal(Py_BuildValue("O(Os)", getattr, object, name));
  if (!out) return python_error();
  return out;
}

template <Family F>
Result<Ref> reduce_body(PyObject* self, const BoundArgs&) {
  // The nameless element holds the range as its set. Pickle saves that element through its own
  // __reduce__, and loading reads back its belong_to.
  if constexpr (F == Family::Range) {
    // A range exists only as an element's set: it pickles as the set of a nameless element.
    KX_TRY_ASSIGN(element,
                  make_element("", BelongTo(value_of<Range>(self)), std::nullopt, std::nullopt));
    KX_TRY_ASSIGN(holder, wrap(std::move(element)));
    return getattr_call(holder.get(), "belong_to");
  } else if constexpr (F == Family::Enum) {
    // member.value indexes the spec's member names. Loading reads the member back as an attribute
    // of its class by that name.
    const EnumValue& member = value_of<EnumValue>(self);
    return getattr_call(reinterpret_cast<PyObject*>(Py_TYPE(self)),
                        member.spec->members[member.value]);
  } else if constexpr (F == Family::SampleSet) {
    // The text after the last dot, "Record" here, is the kind that unpickle_body matches against
    // kSampleSetClasses. A name without a dot is used whole.
    const char* qualified = Py_TYPE(self)->tp_name;  // "korvex.Record"
    const char* dot = std::strrchr(qualified, '.');
    Ref kind = Ref::steal(PyUnicode_FromString(dot != nullptr ? dot + 1 : qualified));
    if (!kind) return python_error();
    // This dict becomes the payload that unpickle_body hands to the class's from_dict.
    Ref dict = Ref::steal(PyObject_CallMethod(self, "to_dict", nullptr));
    if (!dict) return python_error();
    return reconstructor_call(kind.get(), dict.get());
  } else {
    std::string bytes;
    {
      // The ExactForm object lives across both building and encoding the message, so both happen
      // in the form the file's header describes. It ends before any Python object is made.
      pb::ExactForm exact;
      KX_TRY_ASSIGN(header, private_message(self, F));
      bytes = pb::encode(header);
    }
    Ref payload =
        Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    Ref kind = Ref::steal(PyUnicode_FromString(kModelKind));
    // Both results are checked together: whichever failed has set the Python error, and the other
    // Ref releases itself.
    if (!payload || !kind) return python_error();
    return reconstructor_call(kind.get(), payload.get());
  }
}

// A new object around the same value: the values are immutable, so copy and deepcopy share it,
// and only the new object's own LaTeX text can change later. A problem's parts are immutable
// and shared too; its maps, name and sense are copied.
template <Family F>
Result<Ref> copy_body(PyObject* self, const BoundArgs&) {
  if constexpr (F == Family::Expression) {
    return wrap(*expr_of(self));
  } else if constexpr (F == Family::Condition) {
    return wrap(*cond_of(self));
  } else if constexpr (F == Family::Constraint) {
    return py::wrap<ConstraintPtr>(constraint_type(), value_of<ConstraintPtr>(self));
  } else if constexpr (F == Family::Penalty) {
    return py::wrap<PenaltyPtr>(custom_penalty_term_type(), value_of<PenaltyPtr>(self));
  } else if constexpr (F == Family::Problem) {
    return py::wrap<Problem>(problem_type(), value_of<Problem>(self));
  } else if constexpr (F == Family::Range) {
    return py::wrap<Range>(range_type(), value_of<Range>(self));
  } else {
    // Returns self, with a new reference taken from the borrowed one.
    return Ref::borrow(self);  // an enumeration member cannot change
  }
}

Result<Ref> unpickle_body(PyObject*, const BoundArgs& args) {
  PyObject* given_version = args["version"];
  PyObject* given_kind = args["kind"];
  PyObject* payload = args["payload"];
  // Zero means no overflow. PyLong_AsLongAndOverflow sets it to ±1 and returns -1 without an error
  // when the int exceeds long.
  int overflow = 0;
  long version =
      PyLong_Check(given_version) ? PyLong_AsLongAndOverflow(given_version, &overflow) : -1;
  // A pending error can come only from the conversion. A non-int gives -1 with no error, so it
  // falls through to the version message.
  if (version == -1 && PyErr_Occurred()) return python_error();
  // Version 2 gives "…format version 1 only; the pickle has format version 2". A str version, or
  // one that overflows, reports "unknown".
  if (version != kPickleVersion || overflow != 0) {
    return set_error(PyExc_ValueError,
                     "this korvex reads pickles of format version " +
                         std::to_string(kPickleVersion) + " only; the pickle has format version " +
                         (PyLong_Check(given_version) && overflow == 0 ? std::to_string(version)
                                                                       : std::string("unknown")));
  }
  Py_ssize_t size = 0;
  // A non-str kind yields nullptr with no error, so it is reported as naming no kind. A str that
  // cannot be encoded as UTF-8 sets an error, which is passed on.
  const char* kind =
      PyUnicode_Check(given_kind) ? PyUnicode_AsUTF8AndSize(given_kind, &size) : nullptr;
  if (kind == nullptr) {
    if (PyErr_Occurred()) return python_error();
    return set_error(PyExc_ValueError, "a korvex pickle names no kind");
  }
  std::string_view name(kind, static_cast<size_t>(size));
  if (name == kModelKind) {
    // PyBytes_Check admits bytes and its subclasses only. A bytearray payload is refused.
    if (!PyBytes_Check(payload))
      return set_error(PyExc_ValueError, "a korvex pickle lost its bytes");
    std::string_view bytes(PyBytes_AS_STRING(payload),
                           static_cast<size_t>(PyBytes_GET_SIZE(payload)));
    // Decodes in the same exact form that reduce_body encoded with.
    pb::ExactForm exact;
    KX_TRY_ASSIGN(value, from_protobuf(bytes));
    // wrap_model_value picks the class from what was decoded, so one kind covers all five model
    // families.
    return wrap_model_value(std::move(value));
  }
  for (size_t k = 0; k < std::size(kSampleSetClasses); ++k) {
    if (name != kSampleSetClasses[k]) continue;
    PyObject* type = installed().sample_set_types[k];
    if (type == nullptr)
      return set_error(PyExc_ValueError, "korvex has no class " + std::string(name));
    // The payload goes to from_dict as its single positional argument.
    Ref out = Ref::steal(PyObject_CallMethod(type, "from_dict", "O", payload));
    if (!out) return python_error();
    return out;
  }
  return set_error(PyExc_ValueError, "a korvex pickle names an unknown kind: " + std::string(name));
}

const Callable kUnpickle{
    Signature("_unpickle(version, kind, payload)", "_unpickle()",
              "Rebuilds a pickled korvex object; pickle calls it, users need not.\n\n"
              "Parameters\n----------\n"
              "version : int\n    The format version of the pickle.\n"
              "kind : str\n    \"model\", or the name of a sample-set class.\n"
              "payload : bytes or dict\n    The private message, or the dict form.\n\n"
              "Returns\n-------\nobject\n\n"
              "Raises\n------\n"
              "ValueError\n    If the version is not one this release reads."),
    unpickle_body};

template <Family F>
struct Methods {
  // static inline gives each family exactly one object per method, whose address method_def takes
  // as a template argument.
  static inline const Callable reduce{
      Signature("__reduce__($self)", "__reduce__()", "Helper for pickle."), reduce_body<F>};
  static inline const Callable copy{
      Signature("__copy__($self)", "__copy__()", "A new object around the same immutable value."),
      copy_body<F>};
  static inline const Callable deepcopy{
      Signature("__deepcopy__($self, memo)", "__deepcopy__()",
                "A new object around the same immutable value (nothing in it can change)."),
      copy_body<F>};
};

bool add_method(PyObject* type, PyMethodDef* def) {
  // Setting a method descriptor on the type object makes the function a method of every instance.
  // A false result leaves the Python error set.
  Ref descriptor = Ref::steal(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(type), def));
  return descriptor && PyObject_SetAttrString(type, def->ml_name, descriptor.get()) == 0;
}

template <Family F>
bool install(PyObject* module, const char* class_name) {
  // Static because the descriptor keeps a pointer to the definition, which is shared by every
  // class of family F.
  static PyMethodDef reduce = method_def<Methods<F>::reduce>();
  static PyMethodDef copy = method_def<Methods<F>::copy>();
  static PyMethodDef deepcopy = method_def<Methods<F>::deepcopy>();
  // Looks the class up as a module attribute, so this works only after the class is added to the
  // module. module.cpp's initialise calls install_pickling last.
  Ref type = Ref::steal(PyObject_GetAttrString(module, class_name));
  if (!type || !add_method(type.get(), &reduce)) return false;
  // A sample set holds mutable fields: copy and deepcopy go through its pickle.
  if constexpr (F == Family::SampleSet) return true;
  // Sample sets stop before this line. Their copy and deepcopy therefore fall back to the pickle
  // protocol through __reduce__.
  return add_method(type.get(), &copy) && add_method(type.get(), &deepcopy);
}

}  // namespace

// _unpickle is installed first, because each reduce value names it. The first failure returns
// false with the Python error set, and the methods already added stay in place.
bool install_pickling(PyObject* module) {
  static PyMethodDef unpickle = method_def<kUnpickle>();
  Ref module_name = Ref::steal(PyUnicode_FromString("korvex"));
  if (!module_name) return false;
  Ref function = Ref::steal(PyCFunction_NewEx(&unpickle, nullptr, module_name.get()));
  if (!function || PyObject_SetAttrString(module, "_unpickle", function.get()) < 0) return false;
  installed().unpickle = function.release();
  // Walks every enumerator from the first up to Count, which marks the end and is not itself a
  // class.
  for (ExprClass c = ExprClass{}; c != ExprClass::Count;
       c = static_cast<ExprClass>(static_cast<int>(c) + 1)) {
    if (!install<Family::Expression>(module, class_name(c))) return false;
  }
  for (CondClass c = CondClass{}; c != CondClass::Count;
       c = static_cast<CondClass>(static_cast<int>(c) + 1)) {
    if (!install<Family::Condition>(module, class_name(c))) return false;
  }
  for (const char* name : {"DataType", "ProblemSense", "ConstraintSense"}) {
    if (!install<Family::Enum>(module, name)) return false;
  }
  for (size_t k = 0; k < std::size(kSampleSetClasses); ++k) {
    if (!install<Family::SampleSet>(module, kSampleSetClasses[k])) return false;
    // A new reference, kept in the slot for the life of the process.
    installed().sample_set_types[k] = PyObject_GetAttrString(module, kSampleSetClasses[k]);
    if (installed().sample_set_types[k] == nullptr) return false;
  }
  // The && chain stops at the first class whose installation fails.
  return install<Family::Constraint>(module, "Constraint") &&
         install<Family::Penalty>(module, "CustomPenaltyTerm") &&
         install<Family::Problem>(module, "Problem") && install<Family::Range>(module, "Range");
}

}  // namespace korvex::py
