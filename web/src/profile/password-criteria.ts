// The four criteria of a new password; only unaccented letters count.
export interface Criterion {
  label: string;
  met: (password: string) => boolean;
}

export const passwordCriteria: Criterion[] = [
  { label: "Au moins 8 caractères", met: (p) => [...p].length >= 8 },
  { label: "Une majuscule", met: (p) => /[A-Z]/.test(p) },
  { label: "Une minuscule", met: (p) => /[a-z]/.test(p) },
  { label: "Un chiffre", met: (p) => /[0-9]/.test(p) },
];

export const meetsAllCriteria = (p: string): boolean => passwordCriteria.every((c) => c.met(p));
