// What the Settings dialog shows, apart from how it draws it: the scopes and their groups, the
// shortcut rows grouped by menu, and the default-branch choices.
import type { MenuAction } from '../records'

export type Scope = 'user' | 'repository'
export type GroupId = 'appearance' | 'identity' | 'integrations' | 'shortcuts' | 'branches' | 'merging'

export const scopeGroups: Record<Scope, { id: GroupId; label: string }[]> = {
  user: [
    { id: 'appearance', label: 'Appearance' },
    { id: 'identity', label: 'Git' },
    { id: 'integrations', label: 'Integrations' },
    { id: 'shortcuts', label: 'Shortcuts' },
  ],
  repository: [
    { id: 'branches', label: 'Branches' },
    { id: 'merging', label: 'Merging' },
    { id: 'identity', label: 'Identity' },
  ],
}

/** The scope a dialog opens in: the one asked for when there is a repository, else the user's. */
export function openingScope(root: string, scope: Scope | null | undefined): Scope {
  return root ? (scope ?? 'user') : 'user'
}

export interface ShortcutGroup {
  menu: string
  actions: MenuAction[]
}

/** The bindable actions under their menu, menus in the order they first appear. */
export function shortcutGroups(actions: readonly MenuAction[]): ShortcutGroup[] {
  const groups: ShortcutGroup[] = []
  for (const action of actions) {
    if (!action.bindable) continue
    let group = groups.find((g) => g.menu === action.menu)
    if (!group) {
      group = { menu: action.menu, actions: [] }
      groups.push(group)
    }
    group.actions.push(action)
  }
  return groups
}

/** Starting points the default branch may be: remote-tracking names, or local names with a "/". */
export function defaultBranchChoices(startingPoints: readonly string[]): string[] {
  return startingPoints.filter((name) => name.includes('/'))
}
