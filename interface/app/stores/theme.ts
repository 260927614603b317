// The theme choice: "light", "dark" or "system". Applies the class "dark" and the colour
// scheme to the page, remembers the choice for the next launch's window background, and follows
// other windows that change it.
import { computed, ref, watch } from 'vue'
import { api } from '../api'
import type { Theme } from '../records'
import { keys, readText } from './storage'

const themeChoices: readonly Theme[] = ['light', 'dark', 'system']

const isTheme = (value: unknown): value is Theme => themeChoices.includes(value as Theme)

function stored(): Theme {
  const value = readText(keys.theme)
  return isTheme(value) ? value : 'system'
}

const darkQuery = typeof window !== 'undefined' && window.matchMedia
  ? window.matchMedia('(prefers-color-scheme: dark)')
  : null
const systemDark = ref(darkQuery?.matches ?? false)
darkQuery?.addEventListener('change', (event) => {
  systemDark.value = event.matches
})

const theme = ref<Theme>(stored())
const appearance = computed<'light' | 'dark'>(() =>
  theme.value === 'dark' || (theme.value === 'system' && systemDark.value) ? 'dark' : 'light',
)

function paint(look: 'light' | 'dark'): void {
  const root = document.documentElement
  root.classList.toggle('dark', look === 'dark')
  root.style.colorScheme = look
  root.style.background = look === 'dark' ? 'oklch(0.145 0 0)' : 'oklch(1 0 0)'
}
paint(appearance.value)
watch(appearance, paint)

// Set while adopting another window's choice: that window has already stored and remembered it.
let adopting = false
watch(theme, (choice) => {
  if (adopting) return
  try {
    localStorage.setItem(keys.theme, choice)
  } catch {
    // the choice still applies to this window
  }
  api.rememberTheme(choice).catch(() => {})
}, { flush: 'sync' })

window.addEventListener('storage', (event) => {
  if (event.key !== keys.theme || !isTheme(event.newValue) || event.newValue === theme.value) return
  adopting = true
  try {
    theme.value = event.newValue
  } finally {
    adopting = false
  }
})

/** The menu's toggle: the opposite of what shows now, never back to "system". */
function toggleTheme(): void {
  theme.value = appearance.value === 'dark' ? 'light' : 'dark'
}

export const themeStore = { theme, appearance, choices: themeChoices, toggle: toggleTheme }
