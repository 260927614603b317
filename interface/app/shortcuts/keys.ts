// Shortcut texts against key presses: matching a press (for the keyboard fallback where there
// is no native menu bar), recording a press as a shortcut (for the shortcut editor), and
// finding which menu item already holds a shortcut.
import type { MenuAction } from '../records'
import { isMacPlatform } from '../shortcutText'

/** The parts of a key press this module reads (a KeyboardEvent has them all). */
export interface KeyPress {
  key: string
  code: string
  metaKey: boolean
  ctrlKey: boolean
  shiftKey: boolean
  altKey: boolean
}

/** Punctuation characters and the physical key codes that type them. */
const punctuationCodes: Record<string, string> = {
  ',': 'Comma', '.': 'Period', '/': 'Slash', ';': 'Semicolon', "'": 'Quote', '[': 'BracketLeft',
  ']': 'BracketRight', '\\': 'Backslash', '-': 'Minus', '=': 'Equal', '`': 'Backquote', ' ': 'Space',
}
const punctuationOfCode = Object.fromEntries(Object.entries(punctuationCodes).map(([c, code]) => [code, c]))

interface Held { command: boolean; control: boolean; shift: boolean; option: boolean }

function required(words: string[], mac: boolean): Held | null {
  const held: Held = { command: false, control: false, shift: false, option: false }
  for (const word of words) {
    switch (word) {
      case 'CmdOrCtrl':
      case 'CommandOrControl':
        if (mac) held.command = true
        else held.control = true
        break
      case 'Cmd':
      case 'Command':
      case 'Super':
      case 'Meta':
        held.command = true
        break
      case 'Ctrl':
      case 'Control':
        held.control = true
        break
      case 'Shift':
        held.shift = true
        break
      case 'Alt':
      case 'Option':
        held.option = true
        break
      default:
        return null
    }
  }
  return held
}

/** Whether a key press is the shortcut; letter case of modifier words counts. */
export function matchesShortcut(press: KeyPress, shortcut: string, mac: boolean = isMacPlatform()): boolean {
  const parts = shortcut.split('+')
  const key = parts.pop() ?? ''
  if (key === '') return false
  const held = required(parts, mac)
  if (!held) return false
  if (press.metaKey !== held.command || press.ctrlKey !== held.control || press.shiftKey !== held.shift ||
      press.altKey !== held.option) return false
  if (press.code === key) return true
  if (key.length === 1) {
    if (press.key.toLowerCase() === key.toLowerCase()) return true
    const upper = key.toUpperCase()
    if (/^[A-Z]$/.test(upper) && press.code === `Key${upper}`) return true
    if (/^[0-9]$/.test(key) && press.code === `Digit${key}`) return true
    return punctuationCodes[key] !== undefined && press.code === punctuationCodes[key]
  }
  return press.key === key
}

const namedKeys = new Set([
  'Enter', 'Escape', 'Space', 'Tab', 'Backspace', 'Delete', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
  'Home', 'End', 'PageUp', 'PageDown',
])

function keyName(press: KeyPress): string | null {
  if (/^(Meta|Control|Shift|Alt)(Left|Right)?$/.test(press.code)) return null
  if (press.code === 'NumpadEnter') return 'Enter'
  if (namedKeys.has(press.code)) return press.code
  if (punctuationOfCode[press.code] !== undefined) return punctuationOfCode[press.code]
  if (/^Key[A-Z]$/.test(press.code)) return press.code.slice(3)
  if (/^Digit[0-9]$/.test(press.code)) return press.code.slice(5)
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(press.code) || /^Numpad[0-9]$/.test(press.code)) return press.code
  if ([...press.key].length === 1 && press.key !== ' ') return press.key.toUpperCase()
  return null
}

/** The shortcut a key press records, or null for a press of modifiers alone. */
export function recordShortcut(press: KeyPress, mac: boolean = isMacPlatform()): string | null {
  const key = keyName(press)
  if (key === null) return null
  const parts: string[] = []
  if (mac ? press.metaKey : press.ctrlKey) parts.push('CmdOrCtrl')
  if (mac && press.ctrlKey) parts.push('Ctrl')
  if (!mac && press.metaKey) parts.push('Super')
  if (press.altKey) parts.push('Alt')
  if (press.shiftKey) parts.push('Shift')
  parts.push(key)
  return parts.join('+')
}

/** The first other menu item whose shortcut is exactly this text. */
export function findConflict(actions: readonly MenuAction[], id: string, shortcut: string): MenuAction | null {
  return actions.find((action) => action.id !== id && action.shortcut === shortcut) ?? null
}
