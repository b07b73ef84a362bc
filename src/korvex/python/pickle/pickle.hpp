// Pickling, copy and deepcopy of the classes that hold a value.
#pragma once

#include "korvex/python/host/ref.hpp"

namespace korvex::py {

// Gives every value class __reduce__, the immutable ones __copy__ and __deepcopy__ that share
// the value, and the module the private reconstructor `_unpickle`. Called once the classes are
// registered; false with a Python error set on failure.
bool install_pickling(PyObject* module);

}  // namespace korvex::py
