// Intentionally empty: stands in for a library the engine lists but never calls (native_module.hpp).
