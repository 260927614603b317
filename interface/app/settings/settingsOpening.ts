// Whether the Settings dialog is open, at which scope and group.
import { ref } from 'vue'
import type { GroupId, Scope } from './settingsModel'

export const settingsOpen = ref(false)
export const settingsScope = ref<Scope>('user')
export const settingsGroup = ref<GroupId | null>(null)

export function openSettings(scope: Scope, group: GroupId | null = null): void {
  settingsScope.value = scope
  settingsGroup.value = group
  settingsOpen.value = true
}
