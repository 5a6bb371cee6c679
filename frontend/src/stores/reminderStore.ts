import { create } from "zustand";
import { remindersApi } from "../api/remindersApi";
import type { CreateReminderInput, Reminder, UpdateReminderInput } from "../types/records";
import { flagOf, listOf, loadKeyed, withEntry } from "./shared";

export interface ReminderState {
  reminders: Record<number, Reminder[]>;
  loading: Record<number, boolean>;
  fetchReminders(actionId: number): Promise<Reminder[]>;
  createReminder(actionId: number, input: CreateReminderInput): Promise<Reminder>;
  updateReminder(
    actionId: number,
    reminderId: number,
    input: UpdateReminderInput,
  ): Promise<Reminder>;
  deleteReminder(actionId: number, reminderId: number): Promise<void>;
}

export const useReminderStore = create<ReminderState>()((set) => {
  const setLoading = (key: number, on: boolean) =>
    set((s) => ({ loading: withEntry(s.loading, key, on) }));
  const change = (actionId: number, f: (list: Reminder[]) => Reminder[]) =>
    set((s) => ({
      reminders: withEntry(s.reminders, actionId, f(s.reminders[actionId] ?? [])),
    }));
  return {
    reminders: {},
    loading: {},

    fetchReminders: (actionId) =>
      loadKeyed(actionId, setLoading, async () => {
        const list = await remindersApi.listReminders(actionId);
        change(actionId, () => list);
        return list;
      }),

    async createReminder(actionId, input) {
      const r = await remindersApi.createReminder(actionId, input);
      change(actionId, (list) => [...list, r]);
      return r;
    },

    async updateReminder(actionId, reminderId, input) {
      const r = await remindersApi.updateReminder(reminderId, input);
      change(actionId, (list) => list.map((x) => (x.id === reminderId ? r : x)));
      return r;
    },

    async deleteReminder(actionId, reminderId) {
      await remindersApi.deleteReminder(reminderId);
      change(actionId, (list) => list.filter((x) => x.id !== reminderId));
    },
  };
});

export const selectRemindersOf = (actionId: number) => (s: ReminderState) =>
  listOf(s.reminders, actionId);
export const selectRemindersLoading = (actionId: number) => (s: ReminderState) =>
  flagOf(s.loading, actionId);
