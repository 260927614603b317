import { describe, expect, it } from 'vitest'
import type { MenuAction } from '../records'
import { findConflict, matchesShortcut, recordShortcut, type KeyPress } from './keys'

function press(key: string, code: string, held: Partial<KeyPress> = {}): KeyPress {
  return { key, code, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...held }
}

describe('matching a key press', () => {
  it.each<[string, KeyPress, boolean, boolean]>([
    ['CmdOrCtrl+K', press('k', 'KeyK', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+K', press('k', 'KeyK', { metaKey: true }), true, true],
    ['CmdOrCtrl+K', press('k', 'KeyK', { metaKey: true }), false, false],
    ['cmdorctrl+K', press('k', 'KeyK', { ctrlKey: true }), false, false],
    ['CmdOrCtrl+Shift+P', press('P', 'KeyP', { metaKey: true, altKey: true, shiftKey: true }), true, false],
    ['CmdOrCtrl+Shift+P', press('P', 'KeyP', { ctrlKey: true, shiftKey: true }), false, true],
    // a layout that types another letter on the K key still matches by its code
    ['CmdOrCtrl+K', press('л', 'KeyK', { ctrlKey: true }), false, true],
    ['Alt+1', press('¡', 'Digit1', { altKey: true }), false, true],
    ['CmdOrCtrl+,', press(',', 'Comma', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+Enter', press('Enter', 'NumpadEnter', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+Enter', press('Enter', 'Enter', { ctrlKey: true }), false, true],
    ['CmdOrCtrl+', press('k', 'KeyK', { ctrlKey: true }), false, false],
    ['Hyper+K', press('k', 'KeyK'), false, false],
  ])('%s against a press (mac %s)', (shortcut, key, mac, matches) => {
    expect(matchesShortcut(key, shortcut, mac)).toBe(matches)
  })
})

describe('recording a shortcut', () => {
  it.each<[KeyPress, boolean, string | null]>([
    [press('!', 'Digit1', { metaKey: true, shiftKey: true }), true, 'CmdOrCtrl+Shift+1'],
    [press('Delete', 'Delete', { ctrlKey: true, altKey: true }), false, 'CmdOrCtrl+Alt+Delete'],
    [press('k', 'KeyK', { ctrlKey: true }), true, 'Ctrl+K'],
    [press('k', 'KeyK', { metaKey: true }), false, 'Super+K'],
    [press('Shift', 'ShiftLeft', { shiftKey: true }), false, null],
    [press('Enter', 'NumpadEnter', { ctrlKey: true }), false, 'CmdOrCtrl+Enter'],
    [press(',', 'Comma', { ctrlKey: true }), false, 'CmdOrCtrl+,'],
    [press('F5', 'F5'), false, 'F5'],
    [press('é', 'IntlBackslash', { altKey: true }), false, 'Alt+É'],
  ])('%o (mac %s) records %s', (key, mac, shortcut) => {
    expect(recordShortcut(key, mac)).toBe(shortcut)
  })
})

it('finds the other item that holds a shortcut', () => {
  const actions: MenuAction[] = [
    { id: 'pull', label: 'Pull', menu: 'Repository', bindable: true, shortcut: 'CmdOrCtrl+Shift+P' },
    { id: 'push', label: 'Push', menu: 'Repository', bindable: true, shortcut: 'CmdOrCtrl+Shift+U' },
  ]
  expect(findConflict(actions, 'push', 'CmdOrCtrl+Shift+P')?.id).toBe('pull')
  expect(findConflict(actions, 'pull', 'CmdOrCtrl+Shift+P')).toBeNull()
  expect(findConflict(actions, 'push', 'cmdorctrl+shift+p')).toBeNull()
})
