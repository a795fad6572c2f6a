"""Fast tests of the scripts in resources/: their functions called directly, no build run."""
