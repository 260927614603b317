// Whether About or Report a Problem is open.
import { ref } from 'vue'

export const aboutOpen = ref(false)
export const supportOpen = ref(false)
