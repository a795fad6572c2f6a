"""The launcher's tests that are written in Python: one package, run from the repository's root.

    /usr/bin/python3 -m unittest -v tests.e2e.test_windows_launcher
    /usr/bin/python3 -m tests.pe.check_pe_image build/windows/dervo.exe

Debian's own Python (/usr/bin/python3) has the modules the checks need (python3-pefile). What every suite
shares is in tests/support.py.
"""
