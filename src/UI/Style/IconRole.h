#pragma once

namespace kelvo {

// The icons the interface draws, named by what they stand for. Each is an SVG of our own under
// src/UI/Style/icons, drawn in white and tinted when rendered.
enum class IconRole {
    mark,        // the app's mark (tray icon, sidebar header, window icon)
    home,        // Home page
    modes,       // Modes page, mode notices
    dictionary,  // Dictionary page
    key,         // API Keys page
    history,     // History page
    usage,       // Usage page
    settings,    // Settings page
    permissions, // Permissions page
    globe,       // idle status line
    waveform,    // recording / transcribing status line
    sparkles,    // clean-up status line
    warning,     // error status line (outline)
    warningFill, // setup row, pop-up errors (filled)
    copy,        // recent dictation rows
    transcribeFile,
    chevronRight,
    chevronDown,   // expanded rows
    plus,          // add buttons
    trash,         // delete buttons
    graduationCap, // word training
    gift,
    checkCircle,
    circle,
    circleDashed,
    folder,
    xmark,
    arrowDownDoc,
    microphone, // word training: recording
    arrowRight, // word training: next step
    keyboard,   // shortcut tips
};

} // namespace kelvo
