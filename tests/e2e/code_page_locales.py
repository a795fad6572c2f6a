"""Locales that give Windows programs under Wine the ANSI code page of a user elsewhere in the world.

Wine takes a process's ANSI code page (GetACP) from the language and country of the Unix locale it
starts in: pl_PL gives 1250, ru_RU 1251, fr_FR 1252 and ja_JP 932. It takes the encoding of Unix file
names from the locale's character set. Every locale here is a UTF-8 one, so a file the tests make under
a name of any script is the file a Windows program finds under that name (with ja_JP.SJIS, Wine finds no
file whose name is not ASCII). What the launcher does is the same either way: it sees only the ANSI code
page.

The build generates the locales into its own folder (the Windows preset: build/windows/locales), since
the machine has none of them: run as a program, this module writes them into the folder it is given.
A suite runs a Wine program in a code page with environment(code_page) added to the wine command's own
environment; every Windows process started from it inherits the locale.

Environment: DERVO_LOCALES, the folder of the generated locales (set by ctest).
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys

from tests import support

# The language and country of each code page's locale.
LANGUAGES = {
    1250: "pl_PL",
    1251: "ru_RU",
    1252: "fr_FR",
    932: "ja_JP",
}
CHARACTER_SET = "UTF-8"


def locale_name(code_page):
    return "%s.%s" % (LANGUAGES[code_page], CHARACTER_SET)


def locales_dir():
    """DERVO_LOCALES, else where the Windows preset's build generates the locales."""
    return support.setting("DERVO_LOCALES", "windows", "locales")


def environment(code_page):
    """The variables that make Wine run its programs in code_page. Raises AssertionError when the build
    has not generated that locale, rather than let Wine fall back to another code page unseen."""
    directory = locales_dir()
    name = locale_name(code_page)
    if not os.path.isfile(os.path.join(directory, name, "LC_CTYPE")):
        raise AssertionError("the locale %s for code page %d is not in %s: build the Windows preset first "
                             "(make build)" % (name, code_page, directory))
    return {"LC_ALL": name, "LOCPATH": directory}


def _generate_one(directory, code_page):
    target = os.path.join(directory, locale_name(code_page))
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run(["localedef", "-f", CHARACTER_SET, "-i", LANGUAGES[code_page], target],
                   check=True, stdin=subprocess.DEVNULL)


def generate(directory):
    """Writes every locale of LANGUAGES into directory, then the file 'generated', which says all are
    whole: the build waits for that file."""
    os.makedirs(directory, exist_ok=True)
    stamp = os.path.join(directory, "generated")
    if os.path.exists(stamp):
        os.remove(stamp)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for future in [pool.submit(_generate_one, directory, code_page) for code_page in LANGUAGES]:
            future.result()
    with open(stamp, "w", encoding="ascii") as handle:
        handle.write("".join(locale_name(code_page) + "\n" for code_page in sorted(LANGUAGES)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: code_page_locales.py <folder for the locales>")
    generate(sys.argv[1])
