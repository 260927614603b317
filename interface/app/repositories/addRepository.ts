// Whether the Add Repository dialog is open, and for which way of adding.
import { ref } from 'vue'
import type { AddKind } from './AddRepositoryDialog.vue'

export const addOpen = ref(false)
export const addKind = ref<AddKind>('open')

export function openAdd(kind: AddKind): void {
  addKind.value = kind
  addOpen.value = true
}
