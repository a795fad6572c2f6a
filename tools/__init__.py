"""The Python helpers of the scripts behind the Makefile, importable from the repository's root."""
