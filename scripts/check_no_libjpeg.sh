#!/usr/bin/env bash
# Fails when product code links libjpeg or includes its headers. The codecs are the system's own;
# libjpeg-turbo's tools and its TurboJPEG library are peers of tests and benchmarks only.
#   check_no_libjpeg.sh <source folder of the product> [build folder of the product]
# The source check looks for the library's headers in includes and for its libraries in the
# CMake files; the build check looks for libjpeg or TurboJPEG symbols that the product's static
# libraries leave undefined (that is, would take from the library at link time).
set -u
src=${1:?source folder}
build=${2:-}
status=0

headers='(jpeglib|turbojpeg|jerror|jconfig|jmorecfg)\.h'
if hits=$(grep -rEn --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
            --include='*.c' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]([^>\"]*/)?${headers}[>\"]" "$src"); then
    echo "product sources include libjpeg headers:"
    echo "$hits"
    status=1
fi

libs='turbojpeg|libjpeg|JPEG::|find_package[[:space:]]*\([[:space:]]*JPEG|-l(turbo)?jpeg|pkg_check_modules[^)]*jpeg'
while IFS= read -r -d '' f; do
    if hits=$(sed 's/#.*//' "$f" | grep -inE "$libs"); then
        echo "$f links libjpeg:"
        echo "$hits"
        status=1
    fi
done < <(find "$src" \( -name CMakeLists.txt -o -name '*.cmake' \) -print0)

if [ -n "$build" ] && [ -d "$build" ]; then
    while IFS= read -r -d '' a; do
        hits=$(nm -u --format=just-symbols "$a" 2>/dev/null \
               | grep -E '^(jpeg_[a-z_]+|jinit_[a-z_]+|tj[A-Z][A-Za-z0-9]*|tj3[A-Z][A-Za-z0-9]*)$' | sort -u)
        if [ -n "$hits" ]; then
            echo "$a takes libjpeg symbols:"
            echo "$hits"
            status=1
        fi
    done < <(find "$build" -name 'libmorvelin_*.a' -print0)
fi

[ $status -eq 0 ] && echo "no libjpeg in the product"
exit $status
