#ifndef TAMROVEX_TESTS_COMMON_TEMPDIR_HPP
#define TAMROVEX_TESTS_COMMON_TEMPDIR_HPP

// The old name of the tests' scratch directory, kept for test files written
// against it on other branches; new tests include tests/support/TestFiles.hpp.
#include "tests/support/TestFiles.hpp"

using TestFiles::TempDir;

#endif
