# How stipple.exe is run under Wine, written once: sourced by scripts/lib/windows.sh, and
# read by the wine tests (tests/wine/CMakeLists.txt takes the NAME=value lines), so each line
# stays a plain NAME=value with nothing to quote and its comment on the lines above.

# The .exe the Windows build makes, under its build tree (build-windows/).
windows_program_in_build=src/stipple.exe

# Keeps Wine from offering to install Mono and Gecko, which the program does not use, and from
# adding menu entries and file associations to the desktop of the user who runs it.
wine_dll_overrides=mscoree,mshtml,winemenubuilder.exe=

# None of Wine's debugging channels: its warnings about what the program does not use would
# bury the toolkit's own message. Wine's errors (a broken prefix) still come through.
wine_debug=-all

# Mesa's shader cache off under Wine. A program's Unix side ends after it has told its
# wineserver it is done, and the server kills what is left of it half a second later; Mesa's end
# waits for the thread that writes its cache, which on a busy machine can take longer than that,
# and a clean end would be a SIGKILL. The program's few shaders compile in milliseconds anyway.
mesa_shader_cache_disable=true

# The drive on which Wine shows the Unix root. The window's title is the .exe's path as
# Windows sees it, on this drive: Z:\home\...\stipple.exe.
wine_unix_drive=Z:
