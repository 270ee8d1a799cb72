// Nothing of its own: test_pch_gtest exists to precompile GoogleTest's headers
// (see tests/support/CMakeLists.txt); gtest_main gives it a main.
