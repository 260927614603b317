import { describe, expect, it } from 'vitest'
import { defaultBranchChoices, openingScope, shortcutGroups } from './settingsModel'

describe('settings model', () => {
  it('opens in the user scope without a repository, whatever was asked', () => {
    expect(openingScope('', 'repository')).toBe('user')
    expect(openingScope('/r', 'repository')).toBe('repository')
    expect(openingScope('/r', null)).toBe('user')
  })

  it('groups bindable shortcuts under their menus in first-seen order and drops menus without any', () => {
    const action = (id: string, menu: string, bindable = true) => ({ id, label: id, menu, bindable, shortcut: null })
    const groups = shortcutGroups([
      action('about', 'Velmor', false), action('commit', 'Repository'), action('find', 'Edit'),
      action('push', 'Repository'), action('quit', 'Velmor', false),
    ])
    expect(groups.map((g) => [g.menu, g.actions.map((a) => a.id)])).toEqual([
      ['Repository', ['commit', 'push']], ['Edit', ['find']],
    ])
  })

  it('offers remote-tracking names and local names holding a slash as the default branch', () => {
    expect(defaultBranchChoices(['main', 'feature/x', 'origin/main', 'origin/release/2'])).toEqual(['feature/x', 'origin/main', 'origin/release/2'])
  })
})
