/* Linked into every program of the sanitizer build only. SDL and Mesa load
 * libraries at run time (libX11, the GL driver, its LLVM) and unload them
 * again before the leak check at exit; memory that only their globals still
 * point to would then be reported as leaked, from an unknown module. With
 * dlclose doing nothing they stay mapped, so the check sees their globals
 * and names them in what it does report. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
