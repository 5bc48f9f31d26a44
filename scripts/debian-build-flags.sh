# Sourced by run-tests.sh and scripts/package.sh: Debian's own compiler and linker flags
# (dpkg-buildflags) with every hardening feature on (fortified functions, stack protection,
# relocations read-only and bound at start), as CMake options in the array debian_build_flags.
# The tests' build and the package's take the same flags and build type, so that the package's
# compiles are found in the compiler cache the tests' build has just filled, and the tests run on
# code compiled as the package's is.
# Without debug information (Debian's -g, and CMake's for the build type): the package's programs
# go in stripped, nothing in the tests reads it, and it costs a third of every compile. The code
# compiled is the same with or without it. The optimisation is Debian's -O2; NDEBUG as for a
# release.
# Given on the command line, not through the environment, so that a build folder configured before
# takes them too. CMake has no CPPFLAGS of its own: they go in with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
_debian_ldflags=$(dpkg-buildflags --get LDFLAGS)
_debian_cxxflags=$(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/\1/')
debian_build_flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
                    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $_debian_cxxflags"
                    "-DCMAKE_EXE_LINKER_FLAGS=$_debian_ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$_debian_ldflags")
