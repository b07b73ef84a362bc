#include "korvex/python/sample_set/arrays.hpp"

#include <cstring>

namespace korvex::py::sample_set_binding {
namespace {

// Appends the elements from `axis` on in row-major order; the depth is bounded by the 32 axes a
// sample may have.
void copy_strided(const char* base, const npy_intp* dims, const npy_intp* strides, int axis,
                  int ndim, double*& out) {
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

void append_float64(PyObject* object, DenseSamples& into) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  const int ndim = PyArray_NDIM(array);
  uint64_t shape[kMaxAxes];
  const npy_intp* dims = PyArray_DIMS(array);
  for (int a = 0; a < ndim; ++a) shape[a] = static_cast<uint64_t>(dims[a]);
  const auto size = static_cast<size_t>(PyArray_SIZE(array));
  double* out = into.append(std::span<const uint64_t>(shape, static_cast<size_t>(ndim)), size);
  if (size == 0) return;
  const char* base = static_cast<const char*>(PyArray_DATA(array));
  if (ndim == 0 || PyArray_IS_C_CONTIGUOUS(array)) {
    std::memcpy(out, base, size * sizeof(double));
    return;
  }
  copy_strided(base, dims, PyArray_STRIDES(array), 0, ndim, out);
}

Result<Ref> new_float64(ArrayView array) {
  KX_TRY(numpy::ready());
  npy_intp dims[kMaxAxes];
  for (size_t a = 0; a < array.shape.size(); ++a) dims[a] = static_cast<npy_intp>(array.shape[a]);
  Ref out = Ref::steal(PyArray_SimpleNew(static_cast<int>(array.shape.size()), dims, NPY_DOUBLE));
  if (!out) return python_error();
  if (!array.data.empty()) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(out.get())), array.data.data(),
                array.data.size() * sizeof(double));
  }
  return out;
}

}  // namespace korvex::py::sample_set_binding
