import { describe, expect, it } from 'vitest'
import { displayShortcut } from './shortcutText'

describe('displayShortcut', () => {
  it.each([
    ['CmdOrCtrl+K', true, '⌘k'],
    ['CmdOrCtrl+K', false, 'Ctrl+K'],
    ['Shift+CmdOrCtrl+Alt+Enter', true, '⌥⇧⌘↩'],
    ['shift+cmdorctrl+alt+Enter', false, 'Ctrl+Alt+Shift+Enter'],
    ['CmdOrCtrl+,', true, '⌘,'],
    ['Alt+1', false, 'Alt+1'],
    ['Ctrl+Escape', true, '⌃⎋'],
    ['Hyper+Backspace', false, 'Backspace'],
  ])('%s (mac %s) -> %s', (shortcut, mac, shown) => {
    expect(displayShortcut(shortcut, mac)).toBe(shown)
  })
})
