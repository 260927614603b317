// How a shortcut such as "CmdOrCtrl+Shift+K" is shown: symbols on macOS, words elsewhere.

const macKeys: Record<string, string> = {
  enter: '↩', return: '↩', escape: '⎋', esc: '⎋', space: '␣', tab: '⇥', backspace: '⌫',
  delete: '⌦', del: '⌦', up: '↑', down: '↓', left: '←', right: '→', arrowup: '↑', arrowdown: '↓',
  arrowleft: '←', arrowright: '→', comma: ',', period: '.', slash: '/',
}
const otherKeys: Record<string, string> = {
  enter: 'Enter', return: 'Enter', escape: 'Esc', esc: 'Esc', space: 'Space', tab: 'Tab',
  backspace: 'Backspace', delete: 'Del', del: 'Del', up: '↑', down: '↓', left: '←', right: '→',
  arrowup: '↑', arrowdown: '↓', arrowleft: '←', arrowright: '→', comma: ',', period: '.', slash: '/',
}

type Modifier = 'ctrl' | 'alt' | 'shift' | 'cmd'
const modifierOf: Record<string, Modifier | 'cmdOrCtrl'> = {
  ctrl: 'ctrl', control: 'ctrl', alt: 'alt', option: 'alt', shift: 'shift', cmd: 'cmd', command: 'cmd',
  super: 'cmd', meta: 'cmd', cmdorctrl: 'cmdOrCtrl', commandorcontrol: 'cmdOrCtrl',
}

export function isMacPlatform(platform: string = globalThis.navigator?.platform ?? ''): boolean {
  return platform.startsWith('Mac')
}

export function displayShortcut(shortcut: string, mac: boolean = isMacPlatform()): string {
  const parts = shortcut.split('+')
  // "CmdOrCtrl++" names the plus key
  const key = parts.length > 1 && parts[parts.length - 1] === '' ? '+' : (parts.pop() ?? '')
  const held = new Set<Modifier>()
  for (const word of parts) {
    const m = modifierOf[word.toLowerCase()]
    if (m === 'cmdOrCtrl') held.add(mac ? 'cmd' : 'ctrl')
    else if (m) held.add(m)
  }
  const lower = key.toLowerCase()
  if (mac) {
    const symbols = { ctrl: '⌃', alt: '⌥', shift: '⇧', cmd: '⌘' }
    const order: Modifier[] = ['ctrl', 'alt', 'shift', 'cmd']
    return order.filter((m) => held.has(m)).map((m) => symbols[m]).join('') + (macKeys[lower] ?? lower)
  }
  const words = { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', cmd: 'Super' }
  const order: Modifier[] = ['ctrl', 'alt', 'shift', 'cmd']
  return [...order.filter((m) => held.has(m)).map((m) => words[m]), otherKeys[lower] ?? key.toUpperCase()].join('+')
}
