/*
 * Converts between NumPy float64 arrays and DenseSamples blocks. append_float64 copies one array
 * into the space the block reserves for it, new_float64 copies an ArrayView into a fresh C-ordered
 * array, and uniform_rows copies a same-shaped block once and hands out one array per sample that
 * views its row of that copy. The two functions that create arrays call numpy::ready() first;
 * append_float64 does not, and expects an array already checked by is_float64_array.
 */
#include "korvex/python/sample_set/arrays.hpp"

#include <cstring>

namespace korvex::py::sample_set_binding {

void append_float64(PyObject* object, DenseSamples& into) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  const int ndim = PyArray_NDIM(array);
  // ndim may not exceed kMaxAxes, the size of this buffer.
  uint64_t shape[kMaxAxes];
  const npy_intp* dims = PyArray_DIMS(array);
  for (int a = 0; a < ndim; ++a) shape[a] = static_cast<uint64_t>(dims[a]);
  const auto size = static_cast<size_t>(PyArray_SIZE(array));
  // For a 2×3 array, shape is {2, 3} and size is 6: append reserves room for 6 values and
  // copy_float64 writes the array there, whatever its strides.
  numpy::copy_float64(
      object, into.append(std::span<const uint64_t>(shape, static_cast<size_t>(ndim)), size));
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

Result<void> uniform_rows(const DenseSamples& samples, PyObject** cells) {
  KX_TRY(numpy::ready());
  const size_t count = samples.size();
  const size_t elements = samples.elements_per_sample();
  npy_intp whole[2] = {static_cast<npy_intp>(count), static_cast<npy_intp>(elements)};
  Ref base = Ref::steal(PyArray_SimpleNew(2, whole, NPY_DOUBLE));
  if (!base) return python_error();
  auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(base.get())));
  if (count * elements > 0) {
    std::memcpy(data, samples.data().data(), count * elements * sizeof(double));
  }
  const auto& shape = samples.common_shape();
  npy_intp dims[kMaxAxes];
  for (size_t a = 0; a < shape.size(); ++a) dims[a] = static_cast<npy_intp>(shape[a]);
  for (size_t s = 0; s < count; ++s) {
    // PyArray_NewFromDescr takes this reference even when it fails, so the error path needs no
    // release.
    PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);  // stolen below
    if (descr == nullptr) return python_error();
    Ref row =
        Ref::steal(PyArray_NewFromDescr(&PyArray_Type, descr, static_cast<int>(shape.size()), dims,
                                        nullptr, data + s * elements, NPY_ARRAY_CARRAY, nullptr));
    if (!row) return python_error();
    // Each row takes one reference to `base`; once `base` goes out of scope, the rows alone keep
    // the shared copy alive.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(row.get()),
                              Ref::borrow(base.get()).release()) < 0) {
      return python_error();
    }
    cells[s] = row.release();
  }
  return {};
}

}  // namespace korvex::py::sample_set_binding
