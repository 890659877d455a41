// A library the missing-library stand-in needs, kept out of the loader's search path.
extern "C" int gc_stand_in_absent_dependency() { return 1; }
