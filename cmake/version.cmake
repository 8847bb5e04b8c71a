# The program's version, in one place: the gateway's project and the fuzz targets' project both
# declare it, so the code that serves it (the gateway's diagnostic registers) builds in either.
set(PELVAN_VERSION 1.0.0)
