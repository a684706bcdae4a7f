// The object behind a pointer that a test cannot go on without: a missing one ends the test
// program loudly instead of crashing on a null pointer further on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

template <class T>
T& Must(T* p) {
  if (!p) {
    ADD_FAILURE() << "a scene object or component is missing";
    std::abort();
  }
  return *p;
}
