// Test rig only: the headless GNOME session of scripts/test-services.sh runs with the shell's unsafe
// mode on, so that the system tests can press keys and click through mutter's own input devices
// (org.gnome.Shell.Eval) and take screenshots. Voxtrel itself never uses this.
function init() {}

function enable() {
    global.context.unsafe_mode = true;
}

function disable() {
    global.context.unsafe_mode = false;
}
