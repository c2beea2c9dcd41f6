"""The wheel carries the adapter's binaries for one platform: it is no pure
Python wheel (Root-Is-Purelib: false, its files at the root as platlib), yet
holds no compiled module either, so its tag stays py3-none-<platform>
(setup.cfg names the platform)."""
from setuptools import setup
from setuptools.dist import Distribution

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1: the wheel project's command
    from wheel.bdist_wheel import bdist_wheel


class PlatformDistribution(Distribution):
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        return self.python_tag, "none", self.plat_name


setup(distclass=PlatformDistribution, cmdclass={"bdist_wheel": PlatformWheel})
