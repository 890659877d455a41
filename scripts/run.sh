#!/usr/bin/env bash
# Starts glowcast. Without a display the shell serves the dashboard to a browser and prints its address.
set -euo pipefail
exec "$1"
