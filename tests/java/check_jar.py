"""Checks dervo-instance.jar as an editor's supplier takes it: a module named dervo.instance that needs
nothing beyond the JDK's own modules and exports its one package, Java 11 class files only (major
version 55), and Javadoc that builds from its sources with every check and not one warning.

Usage: check_jar.py <jar> <jar tool> <javadoc tool> <scratch folder> <source>...
"""

import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

JAVA_11_MAJOR = 55


class JarTest(unittest.TestCase):
    jar_path = ""
    jar_tool = ""
    javadoc_tool = ""
    scratch = ""
    sources: list = []

    def test_it_is_the_module_dervo_instance_needing_only_the_jdk(self):
        described = subprocess.run([self.jar_tool, "--describe-module", "--file", self.jar_path],
                                   capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(described[0], "dervo.instance", described)
        self.assertIn("exports", described)
        self.assertEqual(described[described.index("exports") + 1], "dervo.instance")
        required = [described[i + 1] for i, word in enumerate(described) if word == "requires"]
        self.assertTrue(required and all(re.fullmatch(r"java\.[a-z.]+", name) for name in required), required)

    def test_every_class_file_is_of_java_11(self):
        with zipfile.ZipFile(self.jar_path) as jar:
            classes = [name for name in jar.namelist() if name.endswith(".class")]
            self.assertIn("module-info.class", classes)
            self.assertIn("dervo/instance/EditorInstance.class", classes)
            for name in classes:
                header = jar.read(name)[:8]
                self.assertEqual(header[:4], b"\xca\xfe\xba\xbe", name)
                self.assertEqual(int.from_bytes(header[6:8], "big"), JAVA_11_MAJOR, name)
                self.assertTrue(name == "module-info.class" or name.startswith("dervo/instance/"), name)

    def test_the_javadoc_builds_without_a_warning(self):
        output = os.path.join(self.scratch, "javadoc")
        shutil.rmtree(output, ignore_errors=True)
        run = subprocess.run([self.javadoc_tool, "--release", "11", "-encoding", "UTF-8", "-Xdoclint:all",
                              "-d", output] + self.sources, capture_output=True, text=True)
        messages = [line for line in (run.stdout + run.stderr).splitlines()
                    if re.search(r"\b(warning|error)\b", line)]
        self.assertEqual((run.returncode, messages), (0, []))
        with open(os.path.join(output, "dervo.instance", "dervo", "instance", "EditorInstance.html"),
                  encoding="utf-8") as handle:
            self.assertIn("dervo.instance.folder", handle.read())


if __name__ == "__main__":
    JarTest.jar_path, JarTest.jar_tool, JarTest.javadoc_tool, JarTest.scratch = sys.argv[1:5]
    JarTest.sources = sys.argv[5:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
