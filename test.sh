#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then again under ASan + UBSan, then
# builds and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps build check format package media web
exec make test
