// The editor font of code views, kept as CSS custom properties on the page's root element so
// every code row takes its family, size and height from one place.
import { reactive, watch } from 'vue'
import { api } from '../api'
import { keys, readJson, writeJson } from './storage'

export interface EditorFont {
  family: string
  size: number
  weight: number
  lineHeight: number
}

const editorFontDefaults: Readonly<EditorFont> = Object.freeze({
  family: 'SF Mono',
  size: 12,
  weight: 400,
  lineHeight: 1.5,
})

/** Lays a stored record over the defaults field by field; anything unreadable keeps its default. */
function readEditorFont(value: unknown): EditorFont {
  const font: EditorFont = { ...editorFontDefaults }
  if (value && typeof value === 'object') {
    const v = value as Record<string, unknown>
    if (typeof v.family === 'string') font.family = v.family
    if (typeof v.size === 'number' && Number.isFinite(v.size)) font.size = v.size
    if (typeof v.weight === 'number' && Number.isFinite(v.weight)) font.weight = v.weight
    if (typeof v.lineHeight === 'number' && Number.isFinite(v.lineHeight)) font.lineHeight = v.lineHeight
  }
  return font
}

export function rowHeightOf(font: EditorFont): number {
  return Math.round(font.size * font.lineHeight)
}

function editorFontProperties(font: EditorFont): Record<string, string> {
  return {
    '--editor-font-family': `"${font.family}", "SF Mono", ui-monospace, SFMono-Regular, Menlo, monospace`,
    '--editor-font-size': `${font.size}px`,
    '--editor-font-weight': String(font.weight),
    '--editor-line-height': String(font.lineHeight),
    '--editor-row-height': `${rowHeightOf(font)}px`,
  }
}

const font = reactive<EditorFont>(readEditorFont(readJson(keys.editorFont)))

function apply(): void {
  const style = document.documentElement.style
  for (const [name, value] of Object.entries(editorFontProperties(font))) style.setProperty(name, value)
}
apply()
watch(font, () => {
  apply()
  writeJson(keys.editorFont, { ...font })
})

// Another window changed the font: take it over; writing it back stores the same text, which
// raises no further event.
window.addEventListener('storage', (event) => {
  if (event.key !== keys.editorFont || event.newValue === null) return
  let stored: unknown = null
  try {
    stored = JSON.parse(event.newValue)
  } catch {
    return
  }
  Object.assign(font, readEditorFont(stored))
})

function resetEditorFont(): void {
  Object.assign(font, editorFontDefaults)
}

/** The monospace families for the chooser, with the current family always present. */
async function editorFontFamilies(): Promise<string[]> {
  let families: string[] = []
  try {
    families = await api.monospaceFonts()
  } catch {
    families = []
  }
  return families.includes(font.family) ? families : [font.family, ...families]
}

export const editorFontStore = { font, defaults: editorFontDefaults, reset: resetEditorFont, families: editorFontFamilies }
