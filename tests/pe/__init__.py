"""The executable's image: subsystem, imports, resources, size, reproducibility and branding."""
