#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The package's version is the program's: the newest entry of
# debian/changelog (its first line) names exactly the version of project()
# in CMakeLists.txt. The package is native, so there is no Debian revision.
# Usage: version.sh CHANGELOG VERSION
set -eu
changelog=$1
version=$2
first=$(head -n 1 "$changelog")
entry=$(printf '%s\n' "$first" | sed -n 's/^chipburn (\([^)]*\)) [a-z-]*; urgency=[a-z]*$/\1/p')
if [ -z "$entry" ]; then
    echo "$changelog: the first line is not an entry of chipburn: $first" >&2
    exit 1
fi
if [ "$entry" != "$version" ]; then
    echo "$changelog says $entry, CMakeLists.txt's project() says $version: they disagree" >&2
    exit 1
fi
