// The system headers nearly every test program includes (GoogleTest and
// GoogleMock with the standard library), precompiled once for all of them in
// clang builds (see zemra_test_headers in cmake/zemra.cmake). Only headers
// that come with the system belong here: a project header would make every
// test program compile again whenever it changes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
