"""python -m kevrad2c: binds the driver as a host would and prints the adapter's
account of it (kevrad2c.main, which says the options)."""
import sys

from kevrad2c import main

sys.exit(main())
