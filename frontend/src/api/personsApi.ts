import { invoke } from "./host";
import type { CreatePersonInput, Person, UpdatePersonInput } from "../types/project";

export const personsApi = {
  listPersons: (includeArchived = false) => invoke<Person[]>("list_persons", { includeArchived }),
  createPerson: (input: CreatePersonInput) => invoke<Person>("create_person", { input }),
  updatePerson: (id: number, input: UpdatePersonInput) =>
    invoke<Person>("update_person", { id, input }),
};
