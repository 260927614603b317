// Web storage shared by every window of the application. Reads never throw: an unreadable
// store answers null, as if nothing were stored.

export const keys = {
  theme: 'kelvrin.theme',
  editorFont: 'kelvrin.editorFont',
  tab: 'kelvrin.tab',
  changesView: 'kelvrin.changesView',
  diffView: 'kelvrin.diffView',
  compressDiff: 'kelvrin.compressDiff',
  wrapLines: 'kelvrin.wrapLines',
  stackDirection: 'kelvrin.stackDirection',
  repositories: 'kelvrin.repositories',
  repositorySettings: 'kelvrin.repositorySettings',
  forges: 'kelvrin.forges',
  inboxOrganizations: 'kelvrin.inbox.organizations',
  collapsedOrganizations: 'kelvrin.collapsedOrganizations',
  layoutPrefix: 'kelvrin.layout.',
  worktreeFor: 'velmor.worktreeFor',
  shortcuts: 'velmor.shortcuts',
  palettePicks: 'velmor.palettePicks',
  headerTexts: 'velmor.headerTexts',
  inboxOffered: 'velmor.inboxOffered',
  introduced: 'velmor.introduced',
  editor: 'editor',
  terminal: 'terminal',
} as const

export function readText(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function readJson(key: string): unknown {
  const text = readText(key)
  if (text === null) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

export function writeText(key: string, value: string): void {
  localStorage.setItem(key, value)
}

export function writeJson(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value))
}

/**
 * An older build stored the tab as JSON and had a stack tab; its place is now the requests tab.
 * Runs before the main window's tab store reads the key.
 */
export function migrateStoredTab(): void {
  try {
    if (localStorage.getItem(keys.tab) === '"stack"') localStorage.setItem(keys.tab, 'requests')
  } catch {
    // unreadable storage: the tab store falls back to its default
  }
}
