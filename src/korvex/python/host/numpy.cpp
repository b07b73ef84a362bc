/*
 * Bridges float64 and uint64 arrays between NumPy and C++. ready imports the NumPy C API table
 * once, the readers copy an array's elements out in row-major order whatever its layout, and the
 * constructors allocate new C-ordered arrays and copy data in. Defining the macro before the
 * header makes this file the one that owns the API table.
 */
#define KORVEX_NUMPY_DEFINES_TABLE
#include "korvex/python/host/numpy.hpp"

#include <cstring>

#include "korvex/python/host/error.hpp"

namespace korvex::py::numpy {
namespace {

// Set only after a successful import, so a failed import is tried again on the next call.
bool imported = false;

// Walks the axes from `axis` on, appending elements in row-major order.
void copy_strided(const char* base, const npy_intp* dims, const npy_intp* strides, int axis,
                  int ndim, double*& out) {
  // Innermost axis: one element per step. memcpy reads each double without needing an aligned
  // address. For a 2 by 3 Fortran-ordered array with strides (8, 16), elements are read at byte
  // offsets 0, 16, 32, 8, 24, 40.
  if (axis == ndim - 1) {
    for (npy_intp i = 0; i < dims[axis]; ++i) {
      std::memcpy(out++, base + i * strides[axis], sizeof(double));
    }
    return;
  }
  for (npy_intp i = 0; i < dims[axis]; ++i) {
    copy_strided(base + i * strides[axis], dims, strides, axis + 1, ndim, out);
  }
}

}  // namespace

Result<void> ready() {
  if (imported) return {};
  // _import_array finds the table under numpy._core (2.x) or numpy.core (1.x) and checks the
  // ABI version, so one build serves both.
  if (_import_array() < 0) {
    // An interrupt or exit stays pending and is returned; an ordinary import failure is cleared
    // and reported as an Import error.
    KX_FALL_THROUGH();
    return fail(ErrorKind::Import, "Failed to access NumPy array API capsule");
  }
  imported = true;
  return {};
}

Result<bool> is_float64_array(PyObject* object) {
  KX_TRY(ready());
  if (!PyArray_Check(object)) return false;
  PyArray_Descr* expected = PyArray_DescrFromType(NPY_DOUBLE);
  if (expected == nullptr) return python_error();
  bool equivalent =
      PyArray_EquivTypes(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(object)), expected);
  // PyArray_DescrFromType returned a new reference.
  Py_DECREF(expected);
  return equivalent;
}

void copy_float64(PyObject* object, double* out) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  const int ndim = PyArray_NDIM(array);
  const auto size = static_cast<size_t>(PyArray_SIZE(array));
  // An empty array is never read, so its data pointer is not touched.
  if (size == 0) return;
  const char* base = static_cast<const char*>(PyArray_DATA(array));
  // A 0-d array holds one element, so a single memcpy serves it as it does contiguous data.
  if (ndim == 0 || PyArray_IS_C_CONTIGUOUS(array)) {
    std::memcpy(out, base, size * sizeof(double));
    return;
  }
  copy_strided(base, PyArray_DIMS(array), PyArray_STRIDES(array), 0, ndim, out);
}

void read_float64(PyObject* object, std::vector<uint64_t>& shape, std::vector<double>& data) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  const npy_intp* dims = PyArray_DIMS(array);
  shape.assign(dims, dims + PyArray_NDIM(array));
  data.resize(static_cast<size_t>(PyArray_SIZE(array)));
  copy_float64(object, data.data());
}

Result<Ref> new_float64(const std::vector<uint64_t>& shape, const double* data) {
  KX_TRY(ready());
  std::vector<npy_intp> dims(shape.begin(), shape.end());
  Ref array = Ref::steal(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_DOUBLE));
  if (!array) return python_error();
  npy_intp size = PyArray_SIZE(reinterpret_cast<PyArrayObject*>(array.get()));
  // Skips the copy for an empty shape, where `data` may be null.
  if (size > 0) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), data,
                static_cast<size_t>(size) * sizeof(double));
  }
  return array;
}

Result<Ref> new_float64_vector(const std::vector<double>& values) {
  return new_float64({values.size()}, values.data());
}

Result<Ref> new_uint64_matrix(size_t rows, size_t columns, const uint64_t* data) {
  KX_TRY(ready());
  npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(columns)};
  Ref array = Ref::steal(PyArray_SimpleNew(2, dims, NPY_UINT64));
  if (!array) return python_error();
  if (rows * columns > 0) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), data,
                rows * columns * sizeof(uint64_t));
  }
  return array;
}

}  // namespace korvex::py::numpy
