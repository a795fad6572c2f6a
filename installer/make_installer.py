#!/usr/bin/python3
"""Makes the Windows installer (an MSI) of the packaged build with wixl, from a WiX source written here.

Usage:
  make_installer.py check KIND VALUE [MORE]   one setting, at configure time (cmake/installer.cmake):
                                              KIND is app-directory, runtime-image, file-types,
                                              upgrade-code, help-url, about-url, contact or
                                              runtime-folder (VALUE the runtime
                                              directory, MORE 1 when an image is given); prints why the
                                              value cannot be used and exits 1, or exits 0 silently
  make_installer.py build SETTINGS [--launcher EXE] [--out MSI] [--out-dir DIR]
                                              the MSI of the build whose settings file (written by
                                              configuring, installer/settings.json) is SETTINGS;
                                              --launcher takes another packaged build (make sign gives
                                              the signed one); written to --out, or to
                                              <product>-<version>-windows-x64.msi in --out-dir
                                              (-demonstration before .msi for the demonstration's)
  make_installer.py name SETTINGS             prints that file name (see installer/release.py)
  make_installer.py release SETTINGS          prints that file name when a release carries the installer
                                              (make sign and make dist); else prints why it leaves it
                                              out and exits 3
  make_installer.py build-for-release SETTINGS --out-dir DIR
                                              build, when a release carries the installer; else nothing
  make_installer.py publish SETTINGS FROM TO  copies the MSI from the folder FROM into the folder TO and
                                              prints its upgrade and product codes

The same inputs give the same bytes: the product code comes from the upgrade code and the version
Windows Installer compares, the package code from the upgrade code and the MSI's tables and files, every GUID
of a component from the upgrade code and the component's path; the summary information's times and the
cabinet's file times are fixed (faketime runs wixl at FIXED_TIME, the files are staged with that time).
A build whose inputs are those of the MSI already there leaves it as it is.

Nothing half-made is left where the MSI goes: it is made in a folder of its own beside it and renamed
into place; a setting that cannot be used stops the build before anything is written.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from xml.etree import ElementTree
from typing import Any, Callable, Dict, List, Mapping, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from installer import install_tree, release, settings, wix_source  # noqa: E402
from installer.settings import Refused  # noqa: E402
from tools import install_identity  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO_APP_DIRECTORY = os.path.join(TOP, "tests", "packaging", "example-editor")
# The editor's library for the running editor, at the install folder's root when the build has the hand-over.
INSTANCE_JAR_NAME = "dervo-instance.jar"
# The time stamps of the MSI: its summary information and the files in its cabinet.
FIXED_TIME = "2000-01-01 00:00:00"
FIXED_EPOCH = 946684800

def read_settings(path: str) -> Dict[str, str]:
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def resolve(values: Dict[str, str], launcher: Optional[str] = None,
            identity_folder: Optional[str] = None) -> Tuple[wix_source.Product, str]:
    """The product to build from a settings file's values, every setting checked. With identity_folder, the
    install carries its identity (tools/install_identity.py), written into that folder first."""
    name = settings.check_product_name(values["product_name"])
    version = values["version"]
    msi_version = settings.msi_version(version)
    app_directory = values["app_directory"] or DEMO_APP_DIRECTORY
    settings.check_app_directory(app_directory)
    image = values["runtime_image"]
    folder = settings.runtime_folder(values["runtime_directory"], image != "")
    runtime: List[Tuple[str, List[str], str, str]] = []
    if image:
        settings.check_runtime_image(image)
        runtime.append(("tree", folder or [], image, "DERVO_RUNTIME_IMAGE (%s)" % image))
    elif folder is not None:
        runtime.append(("file", folder + ["javaw.exe"], values["stand_in_vm"], "the demonstration's stand-in VM"))
    launcher = launcher or values["launcher"]
    for path, what in ((launcher, "the packaged build"), (values["icon"], "the icon")):
        if not os.path.isfile(path):
            raise Refused("%s is missing at %s: build it first (make build-windows)" % (what, path))
    for kind, _, source, origin in runtime:
        if kind == "file" and not os.path.isfile(source):
            raise Refused("%s is missing at %s: build it first (it is the vm_recorder target)" % (origin, source))
    file_types = settings.parse_file_types(values["file_types"])
    upgrade = settings.upgrade_code(values["upgrade_code"], name, values["company_name"])
    tree = install_tree.build_tree(app_directory, runtime, launcher)
    add_instance_jar(tree, values.get("instance_jar", ""))
    links = {key: settings.check_link(key, values.get(key, "")) for key in ("help_url", "about_url", "contact")}
    texts = [name, values["company_name"], values["file_description"]] + [t[1] for t in file_types]
    texts += [each.name for each in tree.folders()] + [item.name for item in tree.files()] + list(links.values())
    settings.check_database_texts(texts)
    if identity_folder is not None:
        add_identity(tree, identity_folder)
    names = wix_source.short_names([name])
    product = wix_source.Product(
        product_name=name, company_name=values["company_name"], description=values["file_description"],
        version=version, msi_version=msi_version, upgrade_code=upgrade,
        product_code=settings.derived_guid(upgrade, "product " + msi_version),
        package_code="",  # derived from the tables when the MSI is made (make_msi)
        file_types=file_types, tree=tree, code_page=settings.DATABASE_CODE_PAGE, shortcut_name=names[name],
        guid=lambda what: settings.derived_guid(upgrade, what), **links)
    return product, values["icon"]


def add_instance_jar(tree: install_tree.InstallTree, jar: str) -> None:
    """With the running editor built into the packaged build (jar not empty), the editor's library at the
    install folder's root, where the editor's classpath file names it: the launcher hands the editor its
    folder, and the library is what takes documents from it."""
    if not jar:
        return
    if not os.path.isfile(jar):
        raise Refused("the editor's library for the running editor is missing at %s: build it first "
                      "(it is the dervo_instance_jar target)" % jar)
    tree.add_file((INSTANCE_JAR_NAME,), jar, "DERVO_RUNNING_EDITOR (the editor's library)")


def add_identity(tree: install_tree.InstallTree, folder: str) -> None:
    """Adds dervo.identity, the digest of every file the MSI installs, to the install folder: the packaged
    build keys the editor's class-data archive by it, since every file of a reproducible MSI carries the same
    time and the VM would take a changed jar of the same size for the old one. One that the editor's folder
    holds already is left out: it describes another set of files."""
    tree.root.files.pop(install_identity.IDENTITY_NAME.lower(), None)
    files = [("/".join(item.path).encode("utf-8"), item.source) for item in tree.files()]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, install_identity.IDENTITY_NAME)
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(install_identity.text_of_digest(install_identity.files_digest(files)))
    tree.add_file((install_identity.IDENTITY_NAME,), path, "the install's identity")


def file_ids(tree: install_tree.InstallTree) -> Dict[Tuple[str, ...], str]:
    """The key of each file, which is also its staged file's name."""
    return wix_source.file_keys(tree)


def short_name_of(product: wix_source.Product) -> Callable[[Optional[install_tree.Folder]], Dict[str, str]]:
    def names(folder: Optional[install_tree.Folder]) -> Dict[str, str]:
        if folder is None:
            return wix_source.short_names([wix_source.install_folder_name(product)])
        return wix_source.short_names([item.name for item in folder.files.values()] +
                                      [child.name for child in folder.folders.values()])
    return names


def tool_versions() -> List[str]:
    versions = []
    for command in (["wixl", "--version"], ["msibuild", "--version"]):
        try:
            done = subprocess.run(command, capture_output=True, text=True)
            versions.append(done.stdout.strip())
        except OSError:
            raise Refused("%s is missing (make deps installs Debian's wixl and msitools)" % command[0]) from None
    return versions


def inputs_digest(product: wix_source.Product, icon: str, ids: Dict[Tuple[str, ...], str], wix_text: str,
                  defines: Dict[str, str]) -> str:
    """What the MSI is made of: the WiX source, its variables, every file's bytes, the tools' versions and
    this tool's own code."""
    digest = hashlib.sha256()
    own = []
    for name in sorted(os.listdir(os.path.join(TOP, "installer"))):
        if name.endswith(".py"):
            with open(os.path.join(TOP, "installer", name), encoding="utf-8") as handle:
                own.append(handle.read())
    for part in [wix_text, json.dumps(defines, sort_keys=True)] + tool_versions() + own:
        digest.update(part.encode("utf-8") + b"\0")
    for path, source in [(("icon",), icon)] + [(item.path, item.source) for item in product.tree.files()]:
        digest.update(("/".join(path) + "\0" + ids.get(path, "icon") + "\0").encode("utf-8"))
        with open(source, "rb") as handle:
            for block in iter(lambda: handle.read(1 << 20), b""):
                digest.update(block)
    return digest.hexdigest()


def run(command: List[str], what: str, **options: Any) -> "subprocess.CompletedProcess[str]":
    done = subprocess.run(command, capture_output=True, text=True, errors="replace", **options)
    if done.returncode != 0:
        raise Refused("%s failed (status %d):\n%s%s" % (what, done.returncode, done.stdout, done.stderr))
    return done


def content_package_code(product: wix_source.Product, made: str, staging: str) -> str:
    """The package code of the MSI made: derived from its tables (as msidump writes them) and the bytes
    of its files, so that two builds that differ in anything they install never share one."""
    tables = os.path.join(staging, "tables")
    os.makedirs(tables)
    run(["msidump", "-t", "-d", tables, made], "msidump")
    digest = hashlib.sha256()
    # But the summary information: it holds the package code that wixl draws at random.
    for name in sorted(set(os.listdir(tables)) - {"_SummaryInformation.idt"}):
        with open(os.path.join(tables, name), "rb") as handle:
            digest.update(name.encode("utf-8") + b"\0" + handle.read() + b"\0")
    for item in product.tree.files():
        with open(item.source, "rb") as handle:
            digest.update("/".join(item.path).encode("utf-8") + b"\0")
            for block in iter(lambda: handle.read(1 << 20), b""):
                digest.update(block)
    return settings.derived_guid(product.upgrade_code, "package " + digest.hexdigest())


def make_msi(product: wix_source.Product, icon: str, ids: Dict[Tuple[str, ...], str], source: ElementTree.Element,
             out: str) -> None:
    """Stages the files under their keys with the fixed time, runs wixl at the fixed time on the source,
    then applies wix_source.PATCHES with msibuild, in a folder beside out."""
    folder = os.path.dirname(os.path.abspath(out))
    os.makedirs(folder, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=".making-msi-", dir=folder)
    try:
        for path, original in [(("icon.ico",), icon)] + [(item.path, item.source) for item in product.tree.files()]:
            staged = os.path.join(staging, "icon.ico" if path == ("icon.ico",) else ids[path])
            shutil.copyfile(original, staged)
            os.chmod(staged, 0o644)
            os.utime(staged, (FIXED_EPOCH, FIXED_EPOCH))
        wix_text, defines = wix_source.wixl_text(source)
        with open(os.path.join(staging, "installer.wxs"), "w", encoding="utf-8") as handle:
            handle.write(wix_text)
        made = os.path.join(staging, "installer.msi")
        arguments = ["faketime", "-f", FIXED_TIME, "wixl", "-a", "x64", "-o", made]
        for name, value in sorted(defines.items()):
            arguments += ["-D", "%s=%s" % (name, value)]
        environment = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
        run(arguments + ["installer.wxs"], "wixl", cwd=staging, env=environment)
        for patch in wix_source.PATCHES:
            if patch.name == "summary information":
                product = product._replace(package_code=content_package_code(product, made, staging))
            for arguments, files in patch.runs(source, product):
                for name, text in files.items():
                    with open(os.path.join(staging, name), "w", newline="") as handle:
                        handle.write(text)
                run(["msibuild", made] + arguments, "msibuild (%s)" % patch.name, cwd=staging, env=environment)
        os.chmod(made, 0o644)
        os.replace(made, out)
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def build(settings_path: str, launcher: Optional[str], out: Optional[str], out_dir: str) -> int:
    values = read_settings(settings_path)
    if out is None:
        out = os.path.join(out_dir, release.msi_file_name(values))
    product, icon = resolve(values, launcher, os.path.join(os.path.dirname(os.path.abspath(out)), "identity"))
    ids = file_ids(product.tree)
    source = wix_source.document(product, ids, short_name_of(product))
    wix_text, defines = wix_source.wixl_text(source)
    digest = inputs_digest(product, icon, ids, wix_text, defines)
    stamp = out + ".inputs"
    if os.path.isfile(out) and os.path.isfile(stamp):
        with open(stamp, encoding="utf-8") as handle:
            if handle.read().strip() == digest:
                # The guide has packagers copy the upgrade code from here: it is shown every time, as the
                # MSI holds it.
                codes = release.msi_properties(out)
                print("%s is up to date (upgrade code %s, product code %s)" % (
                    out, codes.get("UpgradeCode"), codes.get("ProductCode")))
                return 0
    if os.path.exists(stamp):
        os.remove(stamp)
    make_msi(product, icon, ids, source, out)
    with open(stamp, "w", encoding="utf-8") as handle:
        handle.write(digest + "\n")
    print("wrote %s (upgrade code %s, product code %s, %d files)" % (
        out, product.upgrade_code, product.product_code, len(ids)))
    return 0


def why_left_out(values: Dict[str, Any], environment: Mapping[str, str]) -> Optional[str]:
    """Why a release leaves this build's installer out (release.left_out), or None when it carries it."""
    try:
        resolve(values)
        problem = None
    except Refused as refusal:
        problem = str(refusal)
    return release.left_out(values, environment, problem)


def build_for_release(settings_path: str, out_dir: str) -> int:
    """The installer as make sign and make dist need it: made when the release carries it, else left
    as it is (tools/sign and tools/dist say why it is left out)."""
    values = read_settings(settings_path)
    if why_left_out(values, os.environ) is not None:
        return 0
    return build(settings_path, None, None, out_dir)


def publish(settings_path: str, source_dir: str, target_dir: str) -> int:
    values = read_settings(settings_path)
    name = release.msi_file_name(values)
    source = os.path.join(source_dir, name)
    if not os.path.isfile(source):
        raise Refused("%s is missing: make the installer first (cmake --build --preset windows --target "
                      "dervo_installer)" % source)
    os.makedirs(target_dir, exist_ok=True)
    partial = os.path.join(target_dir, name + ".partial")
    try:
        shutil.copyfile(source, partial)
        os.replace(partial, os.path.join(target_dir, name))
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    codes = release.msi_properties(os.path.join(target_dir, name))
    print("wrote %s (upgrade code %s, product code %s)" % (os.path.join(target_dir, name), codes.get("UpgradeCode"),
                                                           codes.get("ProductCode")))
    return 0


CHECKS: Dict[str, Callable[[str], object]] = {
    "app-directory": lambda value: settings.check_app_directory(value or DEMO_APP_DIRECTORY),
    "runtime-image": lambda value: value == "" or settings.check_runtime_image(value),
    "file-types": settings.parse_file_types,
    "upgrade-code": lambda value: value == "" or settings.upgrade_code(value, "", ""),
    "help-url": lambda value: settings.check_link("help_url", value),
    "about-url": lambda value: settings.check_link("about_url", value),
    "contact": lambda value: settings.check_link("contact", value),
}


def parser() -> argparse.ArgumentParser:
    """The command line of the usage above."""
    top = argparse.ArgumentParser(prog="make_installer.py", description=(__doc__ or "").split("\n")[0],
                                  epilog=(__doc__ or "").split("\n\n", 2)[2],
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    check = commands.add_parser("check", help="one setting, at configure time: prints why it cannot be used "
                                "and exits 1, or exits 0 silently")
    check.add_argument("kind", choices=sorted(CHECKS) + ["runtime-folder"])
    check.add_argument("value")
    check.add_argument("more", nargs="?", help="for runtime-folder: 1 when a runtime image is given")
    build_command = commands.add_parser("build", help="the MSI of the build whose settings file is SETTINGS")
    build_command.add_argument("settings", metavar="SETTINGS")
    build_command.add_argument("--launcher", metavar="EXE", help="another packaged build (make sign's signed one)")
    build_command.add_argument("--out", metavar="MSI", help="where the MSI goes")
    build_command.add_argument("--out-dir", metavar="DIR", default=".",
                               help="the folder of <product>-<version>-windows-x64.msi, without --out")
    name = commands.add_parser("name", help="prints the MSI's file name (see installer/release.py)")
    name.add_argument("settings", metavar="SETTINGS")
    release_command = commands.add_parser("release", help="prints the MSI's file name when a release carries the "
                                          "installer (make sign and make dist); else prints why it leaves it "
                                          "out and exits 3")
    release_command.add_argument("settings", metavar="SETTINGS")
    for_release = commands.add_parser("build-for-release", help="build, when a release carries the installer; "
                                      "else nothing")
    for_release.add_argument("settings", metavar="SETTINGS")
    for_release.add_argument("--out-dir", metavar="DIR", required=True)
    publish_command = commands.add_parser("publish", help="copies the MSI from the folder FROM into the folder TO "
                                          "and prints its upgrade and product codes")
    for argument in ("SETTINGS", "FROM", "TO"):
        publish_command.add_argument(argument.lower() if argument != "FROM" else "source", metavar=argument)
    return top


def main(argv: List[str]) -> int:
    top = parser()
    arguments = top.parse_args(argv[1:])
    if arguments.command == "check" and (arguments.more is None) != (arguments.kind != "runtime-folder"):
        top.error("check runtime-folder takes VALUE and MORE; the other kinds VALUE alone")
    try:
        if arguments.command == "check":
            if arguments.kind == "runtime-folder":
                settings.runtime_folder(arguments.value, arguments.more == "1")
            else:
                CHECKS[arguments.kind](arguments.value)
            return 0
        if arguments.command == "build":
            return build(arguments.settings, arguments.launcher, arguments.out, arguments.out_dir)
        if arguments.command == "name":
            print(release.msi_file_name(read_settings(arguments.settings)))
            return 0
        if arguments.command == "release":
            values = read_settings(arguments.settings)
            reason = why_left_out(values, os.environ)
            if reason is not None:
                print(reason)
                return 3
            print(release.msi_file_name(values))
            return 0
        if arguments.command == "build-for-release":
            return build_for_release(arguments.settings, arguments.out_dir)
        return publish(arguments.settings, arguments.source, arguments.to)
    except Refused as refusal:
        print(str(refusal) if arguments.command == "check" else "make_installer: %s" % refusal,
              file=sys.stdout if arguments.command == "check" else sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
