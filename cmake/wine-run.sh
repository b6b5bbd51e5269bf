#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix and overrides.
# The prefix lives in the build tree; it is created on first use.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
exec wine "$@"
