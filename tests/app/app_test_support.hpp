#pragma once
// Shared pieces of the app tests: the file helpers, the death-test folder and the process crash log of
// common/file_support.hpp, and the panic hook they are used with.

#include <gtest/gtest.h>

#include "app/panic.hpp"
#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
