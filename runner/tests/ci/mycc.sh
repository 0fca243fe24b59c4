#!/bin/sh
# The compiler of the CI files' test: gcc, from a build step as a course's is.
exec gcc "$@"
