"""The Windows installer of the packaged build: its settings, the install tree and the WiX source that
wixl makes the MSI from (make_installer.py)."""
