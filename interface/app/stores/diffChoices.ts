// The diff pane's remembered choices, shared by every pane of a window.
import { choiceStore } from './choice'
import { keys } from './storage'

export const diffView = choiceStore(keys.diffView, 'diff', ['diff', 'file'] as const)
export const compressDiff = choiceStore(keys.compressDiff, 'on', ['on', 'off'] as const)
export const wrapLines = choiceStore(keys.wrapLines, 'off', ['on', 'off'] as const)
