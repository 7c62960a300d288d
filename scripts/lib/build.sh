# Sourced by the scripts that build: what every build tree shares.
#
# A compiler cache under the user's cache folder that a fresh clone in
# another folder hits: paths inside the clone are hashed relative to it, and
# the build folder's own path is not hashed. Its size is bounded.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/brevant/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

# The plain tree, build/release, is the one the package is made of: Debian's
# hardening flags (fortified, stack protector, relro and bind-now, PIE), and
# -O1/--as-needed for the linker so that only the libraries really used
# become dependencies. The tests run on the very programs that are shipped.
plain_tree=build/release

# plain_tree_args: the CMake arguments of the plain tree.
plain_tree_args() {
    local cxxflags ldflags
    cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
    cxxflags+=" $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
    ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
    ldflags+=" -Wl,-O1,--as-needed"
    printf '%s\n' -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$cxxflags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
}

# configure_tree DIR [CMAKE ARGUMENTS...]: a Ninja tree in DIR with the
# compiler cache; warnings are errors (the compiler is Debian 12's).
configure_tree() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DBREVANT_WERROR=ON \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}

# configure_plain_tree [CMAKE ARGUMENTS...]
configure_plain_tree() {
    local args
    mapfile -t args < <(plain_tree_args)
    configure_tree "$plain_tree" "${args[@]}" "$@"
}
