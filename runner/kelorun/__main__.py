import sys

from .cli import leave, main

leave(main(sys.argv[1:]))
