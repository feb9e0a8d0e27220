// The widget tests share one binary: each test class registers itself here and main runs them all.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

/// Adds a test class to the run; use QV_VIEWS_TEST(ClassName) at namespace scope.
bool QVRegisterViewsTest(const char* Name, std::function<QObject*()> Make);

#define QV_VIEWS_TEST(Class) \
  static const bool Class##Registered = QVRegisterViewsTest(#Class, [] { return new Class; })
