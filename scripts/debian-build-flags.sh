# Sourced by run-tests.sh and scripts/package.sh: Debian's own compiler and linker flags
# (dpkg-buildflags) with every hardening feature on (fortified functions, stack protection,
# relocations read-only and bound at start), as CMake options in the array debian_build_flags.
# The tests' build and the package's take the same flags and build type, so that the package's
# compiles are found in the compiler cache the tests' build has just filled, and the tests run on
# code compiled as the package's is.
# Given on the command line, not through the environment, so that a build folder configured before
# takes them too. CMake has no CPPFLAGS of its own: they go in with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
_debian_ldflags=$(dpkg-buildflags --get LDFLAGS)
debian_build_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
                    "-DCMAKE_EXE_LINKER_FLAGS=$_debian_ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$_debian_ldflags")
